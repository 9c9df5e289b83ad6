# R CMD build and R CMD check of the staged package, in WORK: fails on an error
# or a warning, and shows the notes, which the log names one by one.
#   cmake -DR=R -DSTAGE=build/r/densimap -DWORK=DIR -P r/Check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/repository/src/contrib)
# An empty package repository of its own: the check looks for the packages it
# depends on in the repositories of its options, which would reach the network.
file(WRITE ${WORK}/repository/src/contrib/PACKAGES "")
file(WRITE ${WORK}/Rprofile "options(repos = c(CRAN = 'file://${WORK}/repository'))\n")
set(ENV{R_PROFILE_USER} ${WORK}/Rprofile)
execute_process(COMMAND ${R} CMD build --no-build-vignettes ${STAGE} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE failed)
file(GLOB tarball ${WORK}/densimap_*.tar.gz)
if(failed OR NOT tarball)
  message(FATAL_ERROR "R CMD build ${STAGE} failed")
endif()
# The PDF manual needs LaTeX, which the tests do not install; the manual's
# pages are checked all the same (Rd files, their HTML and examples).
execute_process(COMMAND ${R} CMD check --no-manual ${tarball}
                WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE log ERROR_VARIABLE errors RESULT_VARIABLE failed)
message("${log}${errors}")
string(REGEX MATCH "Status: [^\n]*" status "${log}")
if(failed OR NOT status OR status MATCHES "ERROR|WARNING")
  file(GLOB_RECURSE outputs ${WORK}/densimap.Rcheck/*.Rout.fail ${WORK}/densimap.Rcheck/00install.out)
  foreach(output ${outputs})
    file(READ ${output} text)
    message("${output}:\n${text}")
  endforeach()
  message(FATAL_ERROR "R CMD check: ${status}")
endif()
message("R CMD check: ${status}")

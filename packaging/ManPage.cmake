# Writes the manual page of densimap-cli from its --help and --version, with
# the help of every subcommand in a COMMANDS section.
#   cmake -DHELP2MAN=... -DPROGRAM=.../densimap-cli -DINCLUDE=densimap-cli.h2m
#         -DOUTPUT=densimap-cli.1 -P ManPage.cmake

foreach(var HELP2MAN PROGRAM INCLUDE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: ${var} is not set")
  endif()
endforeach()

# help2man hands the program to the shell: run it as ./NAME from its folder so
# that no character of the build path reaches the shell.
get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(name "${PROGRAM}" NAME)

function(run_help2man out)
  execute_process(COMMAND "${HELP2MAN}" --no-info ${ARGN} "./${name}"
                  WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE page RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed (${status}): ${err}")
  endif()
  set(${out} "${page}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
# The subcommands are the lines "  NAME  description" after "Subcommands:".
string(REGEX MATCH "\nSubcommands:\n(  [^\n]+\n)+" block "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" subcommands "${block}")

set(commands "[COMMANDS]\n")
foreach(sub IN LISTS subcommands)
  string(STRIP "${sub}" sub)
  run_help2man(page "--help-option=${sub} --help")
  # Keep the synopsis and everything from the description on; the exit status
  # is said once, in the page's own text.
  string(REGEX MATCH "\n\\.SH SYNOPSIS\n(.*)\n\\.SH DESCRIPTION\n(.*)$" found "${page}")
  if(NOT found)
    message(FATAL_ERROR "unexpected help2man output for '${sub} --help':\n${page}")
  endif()
  set(synopsis "${CMAKE_MATCH_1}")
  set(body "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "\n\\.PP\nExit status:[^\n]*\n?$" "\n" body "${body}")
  # Sections of their own become labelled paragraphs inside the command's.
  string(REGEX REPLACE "\n\\.SS \"([^\"\n]*)\"\n" "\n.PP\n\\1\n" body "${body}")
  string(REGEX REPLACE "\n\\.SH OPTIONS\n" "\n.PP\nOptions:\n" body "${body}")
  string(APPEND commands ".SS \"${sub}\"\n${synopsis}\n.PP\n${body}")
endforeach()

set(generated "${OUTPUT}.h2m")
file(WRITE "${generated}" "${commands}")
run_help2man(page "--include=${INCLUDE}" "--include=${generated}")
file(REMOVE "${generated}")
file(WRITE "${OUTPUT}" "${page}")

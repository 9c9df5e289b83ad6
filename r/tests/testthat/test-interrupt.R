# Ctrl-C stops the engine through its cancel flag: an R process running a job
# that would take minutes, sent SIGINT, ends within seconds with an interrupt
# condition, and writes nothing.

# Runs `job` (R code) in a new R process and sends it SIGINT once the job has
# run for a moment; what the process printed, and how long it took to end after the signal.
interrupted_run <- function(job, folder, setup = "") {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  script <- file.path(folder, "job.R")
  marker <- file.path(folder, "started")
  writeLines(c(
    "suppressMessages(library(densimap))",
    setup,
    sprintf("writeLines('started', '%s')", marker),
    "result <- tryCatch({", job, "; 'finished'}, interrupt = function(e) 'interrupted')",
    "cat(result, '\\n')"
  ), script)
  process <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
    stdout = "|", stderr = "|", env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  )
  on.exit(process$kill(), add = TRUE)
  waited <- 0
  while (!file.exists(marker) && process$is_alive() && waited < 60) {
    Sys.sleep(0.05)
    waited <- waited + 0.05
  }
  expect_true(file.exists(marker))
  Sys.sleep(1.5) # the engine under way
  expect_true(process$is_alive())
  sent <- Sys.time()
  process$signal(tools::SIGINT)
  process$wait(30000)
  list(
    ended = !process$is_alive(), seconds = as.numeric(difftime(Sys.time(), sent, units = "secs")),
    stdout = process$read_all_output(), stderr = process$read_all_error()
  )
}

test_that("an interrupt stops a long file-to-file job within seconds and writes nothing", {
  folder <- tempfile("interrupt")
  dir.create(folder)
  input <- file.path(folder, "big.raw")
  set.seed(3)
  writeBin(as.raw(sample.int(256L, 6000L * 6000L, TRUE) - 1L), input)
  writeLines(c("6000", "6000"), file.path(folder, "big.txt"))
  # Unstopped, this job takes minutes.
  run <- interrupted_run(sprintf(
    "density_file('%s', '%s', 0, 127, circle = 2000, threads = 1)", input, file.path(folder, "out.tif")
  ), folder)
  expect_true(run$ended)
  expect_lt(run$seconds, 5)
  expect_match(run$stdout, "interrupted")
  expect_setequal(list.files(folder, all.files = TRUE, no.. = TRUE), c("big.raw", "big.txt", "job.R", "started"))
})

test_that("an interrupt stops a long density of values in memory within seconds", {
  folder <- tempfile("interrupt")
  dir.create(folder)
  run <- interrupted_run("density_map(x, 0, 127, circle = 2000, threads = 1)", folder,
    setup = "set.seed(3); x <- matrix(as.raw(sample.int(256L, 5000L * 5000L, TRUE) - 1L), 5000L)"
  )
  expect_true(run$ended)
  expect_lt(run$seconds, 5)
  expect_match(run$stdout, "interrupted")
})

# Runs the benchmark program on 200 records with one short repetition per benchmark and
# checks that it ends well and prints one report line per hot path, in the report's form.
execute_process(
  COMMAND ${BENCH} --records=200 --data=${DATA} --repetitions=1 --benchmark_min_time=0.001
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the benchmark program failed (${result}):\n${output}\n${errors}")
endif()
foreach(path open_reminders refresh list_open field_search body_search listing add modify
             delete upgrade first_window scan_memory ledger_pdf)
  if(NOT output MATCHES "\nBENCH ${path} ratio=[0-9]+\\.[0-9][0-9] goal=[0-9]+\\.[0-9][0-9] (ok|SLOW)\n")
    message(FATAL_ERROR "no report line for ${path}:\n${output}\n${errors}")
  endif()
endforeach()
if(errors MATCHES "message box|failure|ended")
  message(FATAL_ERROR "the program reported a problem:\n${errors}")
endif()

# Runs the benchmark program on 200 records with one short repetition per benchmark and
# checks that it ends well and prints one report line per hot path, in the report's form,
# the server's too (on a PostgreSQL server the program starts itself) when one is installed.
# The recognition set shrinks to one small page.
execute_process(
  COMMAND ${BENCH} --records=200 --data=${DATA} --repetitions=1 --benchmark_min_time=0.001
          --ocr-set=quick
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the benchmark program failed (${result}):\n${output}\n${errors}")
endif()
set(paths open_reminders refresh list_open field_search body_search listing add modify delete
          upgrade table_import first_window scan_memory ledger_pdf snapshot_day_bytes
          snapshot_day_time snapshot_restore)
# The server lines need a PostgreSQL server to start; without one the program says so.
if(output MATCHES "server lines skipped: ([^\n]*)")
  message(STATUS "server lines skipped: ${CMAKE_MATCH_1}")
else()
  list(APPEND paths server_refresh server_field_search server_body_search server_listing
       server_add server_modify server_delete)
  # The same through the delaying proxy; when it cannot start, each line says so.
  foreach(path server_refresh server_field_search server_body_search server_listing
          server_add server_modify server_delete)
    if(output MATCHES "\nBENCH ${path}_lan skipped: ([^\n]*)")
      message(STATUS "${path}_lan skipped: ${CMAKE_MATCH_1}")
    else()
      list(APPEND paths ${path}_lan)
    endif()
  endforeach()
endif()
# The recognition lines need the tesseract command to compare with.
if(output MATCHES "ocr_quality skipped: ([^\n]*)")
  message(STATUS "ocr_quality skipped: ${CMAKE_MATCH_1}")
else()
  list(APPEND paths ocr_quality_cer ocr_quality_time)
endif()
foreach(path ${paths})
  if(NOT output MATCHES "\nBENCH ${path} ratio=[0-9]+\\.[0-9][0-9] goal=[0-9]+\\.[0-9][0-9] (ok|SLOW)\n")
    message(FATAL_ERROR "no report line for ${path}:\n${output}\n${errors}")
  endif()
endforeach()
if(errors MATCHES "message box|failure|ended")
  message(FATAL_ERROR "the program reported a problem:\n${errors}")
endif()

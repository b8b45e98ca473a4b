# Writes gdk-pixbuf-query-loaders' cache entry for one loader: cmake -DQUERY= -DLOADER= -DOUTPUT= -P this.
execute_process(COMMAND ${QUERY} ${LOADER} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${QUERY} failed on ${LOADER}: ${result}")
endif()

# Lists the exports of LIBRARY with LISTER and checks that every API name is
# there, undecorated.
execute_process(COMMAND ${LISTER} ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not list the exports of ${LIBRARY}")
endif()
set(expected DllMain D_IsISISAvailable D_ISISResultName D_ISISResultText D_ISISVersion
  D_ISISSelect D_ISISGetScannerCount D_ISISGetScannerInfo D_ISISLoadDriver D_ISISUnloadDriver D_ISISSetScanOptions D_ISISSetTagLong D_ISISGetTagLong
  D_ISISSetTagShort D_ISISGetTagShort D_ISISGetTagChoiceCount D_ISISGetTagChoice D_ISISGetTagStep
  D_ISISGetTagRange D_ISISGetTagText D_ISISSetTagText
  D_ISISAcquire D_ISISAcquireMulti D_ISISSetProgressCallback ISISData2DRAV)
foreach(name IN LISTS expected)
  if(NOT listing MATCHES "[ \t]${name}[\r\n]")
    message(FATAL_ERROR "${name} is not exported under its plain name")
  endif()
endforeach()
if(listing MATCHES "[ \t](D_ISIS|D_Is|ISISData2DRAV|DllMain)[A-Za-z0-9_]*@[0-9]")
  message(FATAL_ERROR "decorated stdcall names are exported")
endif()
message(STATUS "every API name is exported undecorated")

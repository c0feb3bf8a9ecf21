# Runs vantrel's default invocation and vantrel-floor, and checks that the
# floor's mean estimate and hand-over seed are those of the report: the
# floor then simulates the same trials, and timing it is a fair comparison.
#
#   cmake -DVANTREL=... -DFLOOR=... -DCOEFFS=... -DWORK_DIR=... -P this_file

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${COEFFS} DESTINATION ${WORK_DIR})

execute_process(COMMAND ${VANTREL} WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE vantrel_status OUTPUT_VARIABLE report)
execute_process(COMMAND ${FLOOR} WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE floor_status OUTPUT_VARIABLE floor_out)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT vantrel_status EQUAL 0 OR NOT floor_status EQUAL 0)
  message(FATAL_ERROR "exit status: vantrel ${vantrel_status}, vantrel-floor ${floor_status}")
endif()

# The first "across runs" line is the pass over all runs.
string(REGEX MATCH "across runs:   mean = ([^,]+)," _ "${report}")
set(report_mean "${CMAKE_MATCH_1}")
string(REGEX MATCH "end_seed = +(-?[0-9]+)" _ "${report}")
set(report_seed "${CMAKE_MATCH_1}")
string(REGEX MATCH "mean = ([^,]+)," _ "${floor_out}")
set(floor_mean "${CMAKE_MATCH_1}")
string(REGEX MATCH "end_seed = +(-?[0-9]+)" _ "${floor_out}")
set(floor_seed "${CMAKE_MATCH_1}")

if(report_mean STREQUAL "" OR report_seed STREQUAL "")
  message(FATAL_ERROR "no mean or end_seed in vantrel's report:\n${report}")
endif()
if(NOT floor_mean STREQUAL report_mean OR NOT floor_seed STREQUAL report_seed)
  message(FATAL_ERROR "vantrel: mean ${report_mean}, end_seed ${report_seed}\n"
                      "vantrel-floor: mean ${floor_mean}, end_seed ${floor_seed}")
endif()
message(STATUS "mean ${floor_mean}, end_seed ${floor_seed} in both")

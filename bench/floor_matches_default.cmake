# Runs vantrel and both floor programs, for the default invocation and for
# n_repeats 1000, and checks that each floor's mean estimate and hand-over
# seed are those of vantrel's report: the floors then simulate the same
# trials, and timing them is a fair comparison.
#
#   cmake -DVANTREL=... -DFLOOR=... -DFAST_FLOOR=... -DCOEFFS=... -DWORK_DIR=... -P this_file

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${COEFFS} DESTINATION ${WORK_DIR})
get_filename_component(coeff_name ${COEFFS} NAME)

# mean and end_seed of a report: the first "across runs" line is the pass
# over all runs.
function(read_mean_and_seed text mean_var seed_var)
  string(REGEX MATCH "mean = ([^,]+)," _ "${text}")
  set(${mean_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  string(REGEX MATCH "end_seed = +(-?[0-9]+)" _ "${text}")
  set(${seed_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

function(run_checked out_var)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit status ${status}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

foreach(n_runs 30000 1000)
  if(n_runs EQUAL 30000)
    run_checked(report ${VANTREL})
  else()
    run_checked(report ${VANTREL} 20 12 ${n_runs} 36 4 2 2 2 1 6 0 3 7777777 1 ${coeff_name})
  endif()
  string(REGEX MATCH "across runs:[^\n]*" across "${report}")
  read_mean_and_seed("${across}" report_mean _)
  read_mean_and_seed("${report}" _ report_seed)
  if(report_mean STREQUAL "" OR report_seed STREQUAL "")
    message(FATAL_ERROR "no mean or end_seed in vantrel's report:\n${report}")
  endif()
  foreach(floor ${FLOOR} ${FAST_FLOOR})
    run_checked(floor_out ${floor} ${n_runs})
    read_mean_and_seed("${floor_out}" floor_mean floor_seed)
    if(NOT floor_mean STREQUAL report_mean OR NOT floor_seed STREQUAL report_seed)
      message(FATAL_ERROR "${n_runs} runs: vantrel: mean ${report_mean}, end_seed ${report_seed}\n"
                          "${floor}: mean ${floor_mean}, end_seed ${floor_seed}")
    endif()
  endforeach()
  message(STATUS "${n_runs} runs: mean ${report_mean}, end_seed ${report_seed} in all three")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

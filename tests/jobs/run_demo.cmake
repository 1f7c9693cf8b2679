# Runs the demo on a small scene and checks that it exits 0 and writes a
# whole SVG file. Called by CTest with -DDEMO=<executable> -DOUT=<file>.
file(REMOVE "${OUT}")
execute_process(COMMAND "${DEMO}" --entries 500 --frames 5 --seed 3 --out "${OUT}" --quiet
                RESULT_VARIABLE rc OUTPUT_VARIABLE report)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velkor_demo exited with ${rc}")
endif()
# By default one thread per CPU the process may use, as nproc counts them;
# --threads sets another count.
execute_process(COMMAND nproc OUTPUT_VARIABLE cpus OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT report MATCHES ", ${cpus} threads\n")
  message(FATAL_ERROR "velkor_demo did not use ${cpus} threads by default:\n${report}")
endif()
execute_process(COMMAND "${DEMO}" --entries 200 --frames 2 --threads 3 --quiet
                RESULT_VARIABLE rc OUTPUT_VARIABLE report)
if(NOT rc EQUAL 0 OR NOT report MATCHES ", 3 threads\n")
  message(FATAL_ERROR "velkor_demo --threads 3 did not use 3 threads (exit ${rc}):\n${report}")
endif()
if(NOT EXISTS "${OUT}")
  message(FATAL_ERROR "velkor_demo wrote no ${OUT}")
endif()
file(READ "${OUT}" svg)
string(FIND "${svg}" "<svg " head)
string(FIND "${svg}" "</svg>" tail REVERSE)
string(FIND "${svg}" "<g id=\"tree\">" tree)
if(NOT head EQUAL 0 OR tail LESS 0 OR tree LESS 0)
  message(FATAL_ERROR "${OUT} is not a complete picture of the tree")
endif()

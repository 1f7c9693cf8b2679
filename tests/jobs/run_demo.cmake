# Runs the demo on a small scene and checks that it exits 0 and writes a
# whole SVG file. Called by CTest with -DDEMO=<executable> -DOUT=<file>.
file(REMOVE "${OUT}")
execute_process(COMMAND "${DEMO}" --entries 500 --frames 5 --seed 3 --out "${OUT}" --quiet
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velkor_demo exited with ${rc}")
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

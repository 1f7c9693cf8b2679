# The one place that sets warning, floating-point and sanitizer flags.
# Every target of the project links velkor_compile_options privately.
add_library(velkor_compile_options INTERFACE)
target_compile_options(velkor_compile_options INTERFACE
  -Wall -Wextra -Wpedantic
  # The cell geometry compares cells for exact equality: the same input must
  # give the same floats everywhere, so no contraction into fused multiply-adds.
  -ffp-contract=off)
if(VELKOR_WERROR)
  target_compile_options(velkor_compile_options INTERFACE -Werror)
endif()
# Release builds optimise across the module's files: link-time optimisation,
# and calls to a library's exported functions from inside that library bound
# there instead of through the symbol table, so that they can be inlined. No
# float result changes; the link step, which compiles again, is told the same
# contraction rule.
target_compile_options(velkor_compile_options INTERFACE
  $<$<CONFIG:Release>:-flto=auto -fno-semantic-interposition>)
target_link_options(velkor_compile_options INTERFACE
  $<$<CONFIG:Release>:-flto=auto -ffp-contract=off>)
# Release builds check no assertions, like the C library's assert under
# NDEBUG; Debug and RelWithDebInfo builds, which the tests use, check them all.
target_compile_definitions(velkor_compile_options INTERFACE
  $<$<CONFIG:Release>:VKR_DISABLE_ASSERT>)
if(VELKOR_SANITIZE)
  target_compile_options(velkor_compile_options INTERFACE
    -fsanitize=${VELKOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velkor_compile_options INTERFACE -fsanitize=${VELKOR_SANITIZE})
endif()

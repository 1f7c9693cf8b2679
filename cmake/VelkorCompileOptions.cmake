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
if(VELKOR_SANITIZE)
  target_compile_options(velkor_compile_options INTERFACE
    -fsanitize=${VELKOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velkor_compile_options INTERFACE -fsanitize=${VELKOR_SANITIZE})
endif()

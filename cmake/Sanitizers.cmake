# AddressSanitizer and UndefinedBehaviorSanitizer for every target, when
# RS485_SANITIZE is on: the sanitizers preset (CMakePresets.json) and the fuzz
# targets (fuzz/CMakeLists.txt) build with this one flag set. UBSan stops at
# the first report, as ASan does.
option(RS485_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(RS485_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
if(RS485_SANITIZE)
  add_compile_options(${RS485_SANITIZE_FLAGS})
  add_link_options(${RS485_SANITIZE_FLAGS})
endif()

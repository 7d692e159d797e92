# SPDX-License-Identifier: MIT
# Included by the top-level CMakeLists.txt when KARTIMO_FUZZ is on. Everything is compiled with
# libFuzzer's coverage hooks and with AddressSanitizer and UndefinedBehaviorSanitizer, so that
# the library code a fuzz target links is instrumented as well as the target itself. Only the
# fuzz targets link libFuzzer's driver (fuzz/CMakeLists.txt). Source-based coverage too, so that
# tools/fuzz.sh can tell which lines of a reader the grown corpus reaches.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KARTIMO_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g -O1 -fprofile-instr-generate -fcoverage-mapping)
add_link_options(-fsanitize=address,undefined -fprofile-instr-generate)

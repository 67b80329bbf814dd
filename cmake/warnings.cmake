# Every target of ours gets the same warning set; CI turns them into errors.
function(corvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
    # g++ 12 at -O3 reports -Wrestrict on `"text" + std::string` inside libstdc++ (GCC bug
    # 105329, a false positive fixed in g++ 13). Drop this when the compiler moves on.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(CORVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The release program's main linked with generated code for heal_game.gba
# that leaves the workers out, for the self-heal end-to-end test.
ashgrove_generated_sources(heal_game FUNCTIONS ${CMAKE_CURRENT_SOURCE_DIR}/roms/heal_game.functions OUT heal_game_generated)
# Generated text declares temporaries that some forms leave unused.
set_source_files_properties(${heal_game_generated} PROPERTIES
                            COMPILE_OPTIONS "-Wno-unused-variable;-Wno-unused-but-set-variable")
add_executable(heal_game_program ${CMAKE_SOURCE_DIR}/src/programs/main.cpp ${heal_game_generated})
target_link_libraries(heal_game_program PRIVATE zan_usa)
add_dependencies(heal_game_program gba_roms)
if(TARGET test_runtime_self_heal_game)
  add_dependencies(test_runtime_self_heal_game heal_game_program)
  target_compile_definitions(test_runtime_self_heal_game PRIVATE
                             HEAL_GAME_PROGRAM="$<TARGET_FILE:heal_game_program>")
endif()

@ The battle map's command input as the action hooks meet it: `step` calls
@ the input routine at 0x080745A4 once and counts the call; the unit command
@ routine at 0x08074338 and the command release at 0x0806D970 log how often
@ they ran and their R0 into IWRAM, so a test sees where a hook sent the
@ guest. The routines sit at the game's own addresses. The functions are
@ listed for the generator in zan_actions.functions.
    .include "header.inc"
    GBA_HEADER
    .set    release_log, 0x03000100     @ count, last R0
    .set    command_log, 0x03000110     @ count, last R0
    .set    input_log,   0x03000120     @ count of runs of the input routine itself
    .set    step_count,  0x03000130
    .arm
    ldr     r0, =boot + 1
    bx      r0
    .ltorg

@ Reaches every routine, for the function finder; the tests enter `step`.
    .thumb
    .thumb_func
boot:
    bl      release
    bl      unit_command
    bl      step
boot_end:

    .global step
    .thumb_func
step:
    bl      next_unit
    ldr     r1, =step_count
    ldr     r0, [r1]
    add     r0, #1
    str     r0, [r1]
    b       done
    .ltorg
step_end:

@ Where a step ends; the tests put a native stand-in here.
    .global done
done:
    b       done

@ Logs r0 at the log r1 names: count + 1, then r0.
    .macro LOG_R0 log
    ldr     r1, =\log
    ldr     r2, [r1]
    add     r2, #1
    str     r2, [r1]
    str     r0, [r1, #4]
    .endm

    .org    0x0806D970 - 0x08000000
    .global release
    .thumb_func
release:
    LOG_R0  release_log
    bx      lr
    .ltorg
release_end:

    .org    0x08074338 - 0x08000000
    .global unit_command
    .thumb_func
unit_command:
    LOG_R0  command_log
    bx      lr
    .ltorg
unit_command_end:

    .org    0x080745A4 - 0x08000000
    .global next_unit
    .thumb_func
next_unit:
    LOG_R0  input_log
    bx      lr
    .ltorg
next_unit_end:

@ sources: part_a7_guest.c
@ Fast loading's A7 routine at the game's address (0x08004990, Thumb) as an
@ A7 decoder written in C (part_a7_guest.c), and a driver that runs the
@ jobs the test writes into `a7_jobs` (streams from its encoder): each job
@ empties the A7 queue, calls the routine and copies what it queued into
@ video memory. Parks at `done`.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007E00
    ldr     r0, =a7_jobs
    ldr     r2, =a7_run_jobs
    mov     lr, pc
    bx      r2
    .global done
done:
    b       done
    .pool

@ The routine: r0 stream, r1 dictionary, r2 the decoded length's word or
@ 0; returns r0 = 1. It calls the C decoder.
    .org    0x4990
    .thumb
    .global a7_routine
    .thumb_func
a7_routine:
    push    {r4, lr}
    ldr     r4, =a7_guest_decode
    bl      1f
    pop     {r4}
    pop     {r3}
    bx      r3
1:  bx      r4
    .ltorg
    .global a7_end
a7_end:

    .arm
    .align  4
    .global a7_jobs
a7_jobs:
    .fill   0x4000, 1, 0
    .global a7_jobs_end
a7_jobs_end:

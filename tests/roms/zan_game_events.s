@ Game events for rumble, the stick cursor and auto-win. Thumb stand-ins sit
@ at both releases' addresses of the song-start routine, the cursor task,
@ the hand and pieces routines, the world pointer routine, the battle task
@ and the side-defeated check; the main loop calls only the USA ones.
@ Each frame (after VBlank begins) it calls the cursor task and the battle
@ task (r0 = the battle task object), then the side-defeated check; on
@ frame 3 it starts song 205. The stand-in check answers 0, so the backdrop
@ turns green (0x03E0) only when something answered 1 in its place; until
@ then it stays red. After frame 6 it parks. The cursor's map is 10 x 10 cells, all open, its mode
@ byte 1. On frame 2 it calls the map loader from every counted call site
@ of both releases and once from elsewhere: each site is a BL to the USA
@ release's loader stand-in, which branches on into the Japanese one, so
@ either program's map-load hook sees every call with its true return
@ address. The stand-ins the program never calls are plain labels (no
@ function symbols): no code reaches them.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    adr     r0, main + 1
    bx      r0
    .pool

    .thumb
    .syntax unified
    .align  2
    .thumb_func
main:
    ldr     r0, =0x05000000         @ backdrop red
    ldr     r1, =0x001F
    strh    r1, [r0]
    ldr     r0, =0x04000000         @ mode 0, no layers: the backdrop
    movs    r1, #0
    strh    r1, [r0]

    ldr     r0, =0x02029CC0         @ map header word -> 0x02010000
    ldr     r1, =0x02010000
    str     r1, [r0]
    movs    r2, #10
    strh    r2, [r1, #6]            @ width
    strh    r2, [r1, #8]            @ height
    ldr     r0, =0x02029CCC         @ cell table word -> 0x02011000
    ldr     r1, =0x02011000
    str     r1, [r0]
    movs    r3, #0                  @ every cell of 10 rows open (bit 5 of +2)
    movs    r2, #0x20
1:  lsls    r0, r3, #2
    adds    r0, r0, r1
    strb    r2, [r0, #2]
    adds    r3, r3, #1
    ldr     r0, =320                @ 10 rows of 32 cells
    cmp     r3, r0
    blt     1b
    ldr     r0, =0x03000FD5         @ cursor mode byte: the map cursor
    movs    r1, #1
    strb    r1, [r0]

    movs    r7, #0                  @ frames
frame:
    ldr     r4, =0x04000006         @ VCOUNT
2:  ldrh    r0, [r4]
    cmp     r0, #160
    bne     2b
3:  ldrh    r0, [r4]
    cmp     r0, #160
    beq     3b
    adds    r7, r7, #1

    cmp     r7, #3
    bne     4f
    ldr     r0, =205
    bl      song_start_usa
4:  cmp     r7, #2
    bne     6f
    bl      map_sites
6:
    bl      cursor_task_usa
    ldr     r0, =0x0202A5B0
    bl      battle_task_usa
    bl      side_defeated_usa
    cmp     r0, #1
    bne     5f
    ldr     r0, =0x05000000         @ a side reported out: green
    ldr     r1, =0x03E0
    strh    r1, [r0]
5:  cmp     r7, #6
    blt     frame
park:
    b       park
    .pool

    .thumb_func
map_sites:
    push    {lr}
    bl      site_jp_0
    bl      site_jp_1
    bl      site_jp_2
    bl      site_jp_3
    bl      site_usa_0
    bl      site_usa_1
    bl      site_usa_2
    bl      site_usa_3
    bl      site_usa_4
    bl      site_jp_4
    bl      map_loader_usa          @ not a load site: a reload in both
    pop     {pc}

    .org    0x2394
hand_usa:
    bx      lr
    .org    0x23CC
hand_jp:
    bx      lr
    .org    0x1FAFC
side_defeated_jp:
    movs    r0, #0
    bx      lr
    .org    0x1FBAC
    .thumb_func
side_defeated_usa:
    movs    r0, #0
    bx      lr
    .org    0x21B68
    .thumb_func
map_loader_usa:
    b       map_loader_jp
    .org    0x21BA0
    .thumb_func
map_loader_jp:
    bx      lr
    .org    0x47498
    .thumb_func
site_jp_0:
    push    {lr}
    bl      map_loader_usa          @ at 0x0804749A
    pop     {pc}
    .org    0x475C6
    .thumb_func
site_jp_1:
    push    {lr}
    bl      map_loader_usa          @ at 0x080475C8
    pop     {pc}
    .org    0x47692
    .thumb_func
site_jp_2:
    push    {lr}
    bl      map_loader_usa          @ at 0x08047694
    pop     {pc}
    .org    0x4771A
    .thumb_func
site_jp_3:
    push    {lr}
    bl      map_loader_usa          @ at 0x0804771C
    pop     {pc}
    .org    0x47AB8
    .thumb_func
site_usa_0:
    push    {lr}
    bl      map_loader_usa          @ at 0x08047ABA
    pop     {pc}
    .org    0x47BE6
    .thumb_func
site_usa_1:
    push    {lr}
    bl      map_loader_usa          @ at 0x08047BE8
    pop     {pc}
    .org    0x47CB2
    .thumb_func
site_usa_2:
    push    {lr}
    bl      map_loader_usa          @ at 0x08047CB4
    pop     {pc}
    .org    0x47D3A
    .thumb_func
site_usa_3:
    push    {lr}
    bl      map_loader_usa          @ at 0x08047D3C
    pop     {pc}
    .org    0x56870
cursor_task_jp:
    bx      lr
    .org    0x56E90
    .thumb_func
cursor_task_usa:
    bx      lr
    .org    0x606B0
battle_task_jp:
    bx      lr
    .org    0x60E54
    .thumb_func
battle_task_usa:
    bx      lr
    .org    0x7696C
pieces_usa:
    bx      lr
    .org    0x771BC
pieces_jp:
    bx      lr
    .org    0x11C77E
    .thumb_func
site_usa_4:
    push    {lr}
    bl      map_loader_usa          @ at 0x0811C780
    pop     {pc}
    .org    0x11ED36
    .thumb_func
site_jp_4:
    push    {lr}
    bl      map_loader_usa          @ at 0x0811ED38
    pop     {pc}
    .org    0x128D9C
world_usa:
    bx      lr
    .org    0x12A680
world_jp:
    bx      lr
    .org    0x15C4E8
    .thumb_func
song_start_usa:
    bx      lr
    .org    0x15F10C
song_start_jp:
    bx      lr

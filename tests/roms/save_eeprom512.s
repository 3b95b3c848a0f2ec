@ sources: part_eeprom.s
@ 512-byte serial EEPROM, as a cartridge drives it: one bit per halfword access
@ in the EEPROM window, 73-bit write requests with a readiness poll, 9-bit
@ read requests and 68-bit answers (code and result words: part_eeprom.s).
@ Blocks 0, 1, 2, 62 and 63, the last one. Carries the EEPROM library's id
@ so the save type is detected.
    .include "header.inc"
    GBA_HEADER
    .arm
    b       eeprom_main

    .global eeprom_address_bits, eeprom_blocks, eeprom_blocks_end
    .balign 4
eeprom_address_bits:
    .word   6
eeprom_blocks:
    .word   0, 1, 2, 62, 63
eeprom_blocks_end:

    .balign 4
    .ascii  "EEPROM_V124"
    .balign 4
    .space  16

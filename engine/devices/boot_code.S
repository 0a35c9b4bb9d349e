# The stick's BIOS boot program: bytes 0-439 of sector 0 and nothing more,
# so the disk signature and the partition table after it stay as written.
#
# The BIOS loads sector 0 at 0000:7C00 and jumps to it with the drive in DL.
# The program moves itself to 0000:0600 (the boot sector it loads goes to
# 7C00), finds the one active entry of the table, reads that partition's
# first sector (INT 13h extensions when the BIOS has them, else the entry's
# CHS address), and starts it the way boot sectors expect: at 0000:7C00,
# DL the drive, DS:SI the table entry. A table with a status byte other
# than 00 or 80, or with two active entries, a read that keeps failing and
# a sector without 55 AA each print a line and stop.
#
# Assembled with GNU as (.code16) and cut out with objcopy at build time.
# Addresses are written as the distance from _start plus the place the
# code runs at, so no relocation is left for a linker.

        .code16
        .text
        .globl  _start

        .set    BASE, 0x0600
        .set    LOAD, 0x7C00
        .set    TABLE, BASE + 446
        .set    TRIES, 3

_start:
        cli
        xor     %ax, %ax
        mov     %ax, %ss
        mov     $LOAD, %sp
        mov     %ax, %ds
        mov     %ax, %es
        sti
        cld
        mov     $LOAD, %si
        mov     $BASE, %di
        mov     $256, %cx
        rep movsw
        ljmp    $0, $moved - _start + BASE

moved:
        # Some BIOSes hand over a floppy number for a stick; a stick booted
        # from a table is a hard disk.
        test    $0x80, %dl
        jnz     1f
        mov     $0x80, %dl
1:      mov     %dl, drive - _start + BASE

        mov     $TABLE, %si
        xor     %bp, %bp
        mov     $4, %cx
scan:   mov     (%si), %al
        cmp     $0x80, %al
        jne     2f
        test    %bp, %bp
        jnz     invalid
        mov     %si, %bp
        jmp     3f
2:      test    %al, %al
        jnz     invalid
3:      add     $16, %si
        loop    scan
        test    %bp, %bp
        jz      missing

        movb    $TRIES, tries - _start + BASE
read:   mov     drive - _start + BASE, %dl
        mov     $0x41, %ah
        mov     $0x55AA, %bx
        int     $0x13
        jc      by_chs
        cmp     $0xAA55, %bx
        jne     by_chs
        test    $1, %cl
        jz      by_chs
        mov     8(%bp), %eax
        mov     %eax, dap_lba - _start + BASE
        mov     $dap - _start + BASE, %si
        mov     drive - _start + BASE, %dl
        mov     $0x42, %ah
        int     $0x13
        jnc     loaded
        jmp     retry
by_chs: mov     1(%bp), %dh
        mov     2(%bp), %cx
        mov     drive - _start + BASE, %dl
        mov     $LOAD, %bx
        mov     $0x0201, %ax
        int     $0x13
        jnc     loaded
retry:  decb    tries - _start + BASE
        jz      load_failed
        xor     %ah, %ah
        mov     drive - _start + BASE, %dl
        int     $0x13
        jmp     read

loaded: cmpw    $0xAA55, LOAD + 510
        jne     missing
        mov     %bp, %si
        mov     drive - _start + BASE, %dl
        ljmp    $0, $LOAD

invalid:
        mov     $msg_invalid - _start + BASE, %si
        jmp     stop
load_failed:
        mov     $msg_load - _start + BASE, %si
        jmp     stop
missing:
        mov     $msg_missing - _start + BASE, %si
stop:   lodsb
        test    %al, %al
        jz      halt
        mov     $0x0E, %ah
        mov     $0x0007, %bx
        int     $0x10
        jmp     stop
        # Interrupts stay on so that Ctrl+Alt+Del still restarts.
halt:   sti
        hlt
        jmp     halt

msg_invalid:
        .asciz  "Invalid partition table.\r\n"
msg_load:
        .asciz  "Cannot read the boot sector of the partition.\r\n"
msg_missing:
        .asciz  "No operating system on the active partition.\r\n"

        .balign 4
dap:    .byte   0x10, 0
        .word   1
        .word   LOAD, 0
dap_lba:
        .long   0, 0
drive:  .byte   0
tries:  .byte   0

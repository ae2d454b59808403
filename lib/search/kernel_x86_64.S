/* Eight key schedules of the key search interleaved in x86-64 assembly (GNU
   as, System V ABI; AVX for the 32-byte copies at the start), over
   permutations of 32-bit entries: the inner loop of kernel_x86_64.cpp, which
   prepares the steps the 256 keys of a prefix share and walks the tables
   past the first two keystream bytes.

   Why this layout, on Zen 3 and its kind:
   - A schedule step is a chain through memory: j needs the entry a step
     before may just have written. Eight independent schedules, each with its
     j in a register of its own, fill each other's waits; the bound becomes
     the loads and stores themselves (two of each a step).
   - Entries of 32 bits: every load is a whole movl and every store a whole
     movl of the same size at the same address, the case store-to-load
     forwarding and the memory dependence predictor handle best; byte
     entries put four entries in each forwarded word. j stays a byte register
     (an 8-bit add wraps it modulo 256 by itself, and its upper bits stay zero
     so that it indexes the permutation as it is, scaled by 4).
   - Lanes 1088 bytes apart (256 entries and 64 bytes of padding): the eight
     lanes' entries of one index fall in eight different cache sets and are
     never a multiple of 4 KiB apart, so the loads of one lane are not
     held back by the stores of another as if they aliased.
   - The schedule's key is 5 bytes then 11 zeros: of each 16 steps only the
     first five add a key byte. The first four steps read key bytes 0 to 3
     alone, the same for 256 keys in a row: the caller does them once, and
     each lane starts from a copy. Bytes 0 to 2 sit in registers, byte 3 and
     the lanes' fifth bytes are read from the scratch.
   - Stores bound it: about one a cycle here, two a step and lane, and the
     start's copy into each lane (1 KiB) on top. The copy is made in 32-byte
     stores (AVX): in 16-byte ones it cost 65 cycles a key, in 32-byte ones
     about half that. Entries of 16 bits would halve it again, but their
     partial-word stores cost far more in the steps (about 800 cycles a key).
   - The first two keystream bytes of each lane are made here and looked up
     in the tables' first two positions at once; nearly every key ends there.

   Measured with bench/kernel_bench (figures in bench/README.md): on one
   thread of the Zen 3 machine, about 540 cycles a key with 32-byte copies,
   570 with 16-byte ones, 505 with none at all (a wrong result, timed to
   see what the copy costs).
*/
#include "search/kernel_x86_64.h"

#define STRIDE TEXTCRYPT_X86_64_LANE_STRIDE

        .text

/* Step 16 * n + C of lane M, with %rsi = scratch + 4 * 16 * n (lane 0's
   entry 16 * n) and the lane's j in register J (low byte JB).
   %ecx: S[i] (x), %edx: S[j] (y). */
.macro STEP m, c, j, jb
        movl    \m*STRIDE+4*\c(%rsi), %ecx
        addb    %cl, \jb
.if \c == 0
        addb    %al, \jb
.elseif \c == 1
        addb    %bl, \jb
.elseif \c == 2
        addb    %bpl, \jb
.elseif \c == 3
        addb    TEXTCRYPT_X86_64_KEY+3(%rdi), \jb
.elseif \c == 4
        addb    TEXTCRYPT_X86_64_KEY+4+\m(%rdi), \jb
.endif
        movl    \m*STRIDE(%rdi,\j,4), %edx
        movl    %edx, \m*STRIDE+4*\c(%rsi)
        movl    %ecx, \m*STRIDE(%rdi,\j,4)
.endm

/* Step C (as in STEP) of every lane, lane by lane: the out-of-order core runs
   the eight chains side by side. */
.macro STEPS c
        STEP    0, \c, %r8, %r8b
        STEP    1, \c, %r9, %r9b
        STEP    2, \c, %r10, %r10b
        STEP    3, \c, %r11, %r11b
        STEP    4, \c, %r12, %r12b
        STEP    5, \c, %r13, %r13b
        STEP    6, \c, %r14, %r14b
        STEP    7, \c, %r15, %r15b
.endm

/* The keystream byte of i = I in lane M (j in J, as in STEP), left in %ecx. */
.macro KEYSTREAM_BYTE m, i, j, jb
        movl    \m*STRIDE+4*\i(%rdi), %ecx
        addb    %cl, \jb
        movl    \m*STRIDE(%rdi,\j,4), %edx
        movl    %edx, \m*STRIDE+4*\i(%rdi)
        movl    %ecx, \m*STRIDE(%rdi,\j,4)
        addb    %dl, %cl
        movzbl  %cl, %ecx
        movl    \m*STRIDE(%rdi,%rcx,4), %ecx
.endm

/* Keystream bytes 0 and 1 of lane M (i = 1 and 2, j from 0) looked up in
   fits[0] and fits[1] (%rsi, 256 entries of 8 bytes each); the lane's mask
   and j go to the scratch, and the mask is or-ed into %rax. */
.macro KEYSTREAM m, j, jd, jb
        xorl    \jd, \jd
        KEYSTREAM_BYTE \m, 1, \j, \jb
        movq    (%rsi,%rcx,8), %rbp
        KEYSTREAM_BYTE \m, 2, \j, \jb
        andq    2048(%rsi,%rcx,8), %rbp
        movq    %rbp, TEXTCRYPT_X86_64_MASKS+8*\m(%rdi)
        orq     %rbp, %rax
        movb    \jb, TEXTCRYPT_X86_64_J+\m(%rdi)
.endm

.macro SAVE reg
        pushq   \reg
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset \reg, 0
.endm

.macro RESTORE reg
        popq    \reg
        .cfi_adjust_cfa_offset -8
        .cfi_restore \reg
.endm

/* uint64_t textcrypt_x86_64_schedules(x86_64_scratch* scratch): scratch in
   %rdi, 64-byte aligned. Registers in the schedule: %r8 to %r15 the eight
   lanes' j, %al %bl %bpl key bytes 0 to 2, %rsi the step's entry of lane 0,
   %ecx and %edx the entries being swapped. */
        .globl  textcrypt_x86_64_schedules
        .hidden textcrypt_x86_64_schedules
        .type   textcrypt_x86_64_schedules, @function
        .p2align 5
textcrypt_x86_64_schedules:
        .cfi_startproc
        SAVE    %rbx
        SAVE    %rbp
        SAVE    %r12
        SAVE    %r13
        SAVE    %r14
        SAVE    %r15

        /* Every lane starts from the shared steps' permutation and j. */
        .set    offset, 0
        .rept   32
        vmovaps TEXTCRYPT_X86_64_START+offset(%rdi), %ymm0
        .irp    m, 0, 1, 2, 3, 4, 5, 6, 7
        vmovaps %ymm0, \m*STRIDE+offset(%rdi)
        .endr
        .set    offset, offset+32
        .endr
        vpxor   %xmm0, %xmm0, %xmm0     /* no entries left behind in it */
        vzeroupper
        movl    TEXTCRYPT_X86_64_START_J(%rdi), %r8d
        movl    %r8d, %r9d
        movl    %r8d, %r10d
        movl    %r8d, %r11d
        movl    %r8d, %r12d
        movl    %r8d, %r13d
        movl    %r8d, %r14d
        movl    %r8d, %r15d
        movzbl  TEXTCRYPT_X86_64_KEY(%rdi), %eax
        movzbl  TEXTCRYPT_X86_64_KEY+1(%rdi), %ebx
        movzbl  TEXTCRYPT_X86_64_KEY+2(%rdi), %ebp

        /* Steps 4 to 15, then 16 steps at a time up to 255. */
        movq    %rdi, %rsi
        .irp    c, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        STEPS   \c
        .endr
        .p2align 4
1:
        addq    $64, %rsi
        .irp    c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        STEPS   \c
        .endr
        leaq    1024-64(%rdi), %rcx
        cmpq    %rcx, %rsi
        jne     1b

        movq    TEXTCRYPT_X86_64_FITS(%rdi), %rsi
        xorl    %eax, %eax
        KEYSTREAM 0, %r8, %r8d, %r8b
        KEYSTREAM 1, %r9, %r9d, %r9b
        KEYSTREAM 2, %r10, %r10d, %r10b
        KEYSTREAM 3, %r11, %r11d, %r11b
        KEYSTREAM 4, %r12, %r12d, %r12b
        KEYSTREAM 5, %r13, %r13d, %r13b
        KEYSTREAM 6, %r14, %r14d, %r14b
        KEYSTREAM 7, %r15, %r15d, %r15b

        RESTORE %r15
        RESTORE %r14
        RESTORE %r13
        RESTORE %r12
        RESTORE %rbp
        RESTORE %rbx
        ret
        .cfi_endproc
        .size   textcrypt_x86_64_schedules, .-textcrypt_x86_64_schedules

        .section .note.GNU-stack, "", @progbits

/* The eight key schedules of a batch (key_schedules.h) interleaved in x86-64
   assembly (GNU as, System V ABI): the byte-entry kernel's, compiled in on
   x86-64 with GCC or clang; key_schedules_portable.cpp is the C++ form and
   gives the same bytes.

   A schedule step is a chain: j needs the entry the step before may have just
   written, so one schedule alone waits on its loads and stores (rc4_init's
   366 ns in bench/primitives_bench, about 1,100 cycles). Eight independent
   schedules, each with its j in a register of its own, fill those waits with
   each other's work, and the bound becomes the two byte stores of every step:
   512 a key, at about one a cycle. The eight permutations are bytes, 2 KiB in
   all, in L1 beside the batch. The four steps before the first that reads
   the fifth key byte are the same for 256 keys in a row: the caller does
   them once, and each lane starts from a copy (16-byte stores, 16 a key).

   Measured with bench/recover_bench (Release, g++ 12, AMD EPYC of family 25,
   Zen 3, a virtual machine shared with other work, where perf cannot read
   the cycle counter: core cycles from the time stamp counter, scaled by a
   chain of dependent additions), the whole search on one thread, keystream
   checks and chunk handling included, seven runs beside other work:
       this kernel    median 494 cycles a key, 457 to 692 (4.4 to 6.4 M keys/s)
       the C++ one    about 1,500 cycles a key (1.9 M keys/s)
*/
#include "search/key_schedules.h"

        .text

/* Step k = %rsi + C of lane M, whose j is in register J (low byte JB, upper
   bits zero, so the register indexes the permutation as it is and an 8-bit
   add wraps j modulo 256 by itself). Of the key, only bytes 0 to 4 of each 16
   are not zero: the first four are the batch's shared bytes, the fifth is
   the lane's own. */
.macro STEP m, c, j, jb
        movzbl  \m*256+\c(%rdi,%rsi), %ecx
        addb    %cl, \jb
.if \c < 4
        addb    TEXTCRYPT_BATCH_KEY+\c(%rdi), \jb
.elseif \c == 4
        addb    TEXTCRYPT_BATCH_KEY+4+\m(%rdi), \jb
.endif
        movzbl  \m*256(%rdi,\j), %edx
        movb    %dl, \m*256+\c(%rdi,%rsi)
        movb    %cl, \m*256(%rdi,\j)
.endm

/* Step C of every lane, lane by lane: the out-of-order core runs the eight
   chains side by side. */
.macro STEPS c
        STEP    0, \c, %r8, %r8b
        STEP    1, \c, %r9, %r9b
        STEP    2, \c, %r10, %r10b
        STEP    3, \c, %r11, %r11b
        STEP    4, \c, %rbx, %bl
        STEP    5, \c, %rbp, %bpl
        STEP    6, \c, %r12, %r12b
        STEP    7, \c, %r13, %r13b
.endm

/* Keystream byte I - 1 of lane M, whose j is in J (as in STEP). */
.macro KEYSTREAM_BYTE m, i, j, jb
        movzbl  \m*256+\i(%rdi), %ecx
        addb    %cl, \jb
        movzbl  \m*256(%rdi,\j), %edx
        movb    %dl, \m*256+\i(%rdi)
        movb    %cl, \m*256(%rdi,\j)
        addb    %dl, %cl
        movzbl  %cl, %ecx
        movzbl  \m*256(%rdi,%rcx), %edx
        movb    %dl, TEXTCRYPT_BATCH_KEYSTREAM+8*(\i-1)+\m(%rdi)
.endm

/* Keystream bytes 0 and 1 of lane M (i = 1 and 2, j from 0), and its j. */
.macro KEYSTREAM m, j, jd, jb
        xorl    \jd, \jd
        KEYSTREAM_BYTE \m, 1, \j, \jb
        KEYSTREAM_BYTE \m, 2, \j, \jb
        movb    \jb, TEXTCRYPT_BATCH_J+\m(%rdi)
.endm

/* void textcrypt_key_schedules_x86_64(key_schedule_batch* batch): batch in %rdi. */
        .globl  textcrypt_key_schedules_x86_64
        .hidden textcrypt_key_schedules_x86_64
        .type   textcrypt_key_schedules_x86_64, @function
        .p2align 5
textcrypt_key_schedules_x86_64:
        .cfi_startproc
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbx, 0
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbp, 0
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r12, 0
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r13, 0

        /* Every lane starts from the shared steps' permutation and j. */
        .set    offset, 0
        .rept   16
        movdqa  TEXTCRYPT_BATCH_START+offset(%rdi), %xmm0
        .irp    m, 0, 1, 2, 3, 4, 5, 6, 7
        movdqa  %xmm0, \m*256+offset(%rdi)
        .endr
        .set    offset, offset+16
        .endr
        movzbl  TEXTCRYPT_BATCH_START_J(%rdi), %r8d
        movl    %r8d, %r9d
        movl    %r8d, %r10d
        movl    %r8d, %r11d
        movl    %r8d, %ebx
        movl    %r8d, %ebp
        movl    %r8d, %r12d
        movl    %r8d, %r13d

        /* Steps 4 to 15, then 16 steps at a time up to 255. */
        xorl    %esi, %esi
        .irp    c, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        STEPS   \c
        .endr
        movl    $16, %esi
1:
        .irp    c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        STEPS   \c
        .endr
        addl    $16, %esi
        cmpl    $256, %esi
        jne     1b

        KEYSTREAM 0, %r8, %r8d, %r8b
        KEYSTREAM 1, %r9, %r9d, %r9b
        KEYSTREAM 2, %r10, %r10d, %r10b
        KEYSTREAM 3, %r11, %r11d, %r11b
        KEYSTREAM 4, %rbx, %ebx, %bl
        KEYSTREAM 5, %rbp, %ebp, %bpl
        KEYSTREAM 6, %r12, %r12d, %r12b
        KEYSTREAM 7, %r13, %r13d, %r13b

        popq    %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r13
        popq    %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r12
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        ret
        .cfi_endproc
        .size   textcrypt_key_schedules_x86_64, .-textcrypt_key_schedules_x86_64

        .section .note.GNU-stack, "", @progbits

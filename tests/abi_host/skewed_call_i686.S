/*
 * uint32_t skewed_call(void (*fn)(void), const uint32_t *args, uint32_t count,
 *                      uint32_t skew, uint32_t stack[2]);
 *
 * 32-bit Windows (cdecl itself). Calls fn with the count 32-bit words of args
 * as its arguments, args[0] at the lowest address, with the stack pointer at
 * the call instruction equal to a multiple of 16 plus skew (skew & 12, so 0,
 * 4, 8 or 12): fn is entered on a stack aligned to 4 bytes only, as hosts
 * built with other compilers call it. stack[0] receives that stack pointer
 * and stack[1] the stack pointer after fn returned (stack[0] + 4 * count for
 * a __stdcall fn, stack[0] for a cdecl one). Returns fn's eax. The stack
 * pointer is restored from the frame pointer, whatever fn popped; ebx, esi,
 * edi and ebp are preserved.
 *
 * Frame after the prologue:
 *   24(%ebp) stack   20(%ebp) skew   16(%ebp) count   12(%ebp) args
 *    8(%ebp) fn       4(%ebp) return address   0(%ebp) caller's ebp
 *   -4(%ebp) ebx     -8(%ebp) esi    -12(%ebp) edi = %esp
 */
        .text
        .p2align 4
        .globl  _skewed_call
        .def    _skewed_call; .scl 2; .type 32; .endef
_skewed_call:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi

        movl    16(%ebp), %ecx          /* count */
        movl    20(%ebp), %ebx
        andl    $12, %ebx               /* skew */

        /* New stack pointer: at least 16 bytes below the argument words'
         * end, rounded down to 16, plus skew (at most 12), so the words
         * [esp, esp + 4 * count) stay below the saved registers. */
        leal    0(,%ecx,4), %edx        /* bytes of arguments */
        movl    %esp, %eax
        subl    %edx, %eax
        subl    $16, %eax
        andl    $-16, %eax
        addl    %ebx, %eax
        movl    %eax, %esp

        /* The arguments onto the new stack (esi and edi are ours now). */
        movl    12(%ebp), %esi
        movl    %esp, %edi
        cld
        rep movsl

        movl    24(%ebp), %ebx          /* stack[]; ebx survives the call */
        movl    %esp, (%ebx)            /* the stack pointer at the call */
        movl    8(%ebp), %eax
        call    *%eax
        movl    %esp, 4(%ebx)           /* after the return */

        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

/* 32-bit x86: calls into the plug-in from a stack that is 4 mod 16 at the call
 * instruction, as a host built with Microsoft's compiler may leave it (that compiler
 * keeps 4-byte alignment only; GCC's code assumes 16 unless told otherwise).
 *
 * hostMisalignedCall(target) returns a thunk that stands for `target` under any of the
 * conventions the host uses (cdecl, stdcall, thiscall): it copies the caller's stack
 * arguments onto a freshly misaligned stack, keeps ECX (thiscall's object), calls the
 * target, records how many argument bytes the target removed, and removes as many from
 * the caller's stack before it returns, exactly as the target would have.
 * The pending target and the count are the calling thread's own, so that hosts with
 * several streams can call from several threads at once. */
#include "host/host_abi.h"

#if !defined(__i386__)
#error "only for 32-bit x86"
#endif

static _Thread_local void* callTarget;
static _Thread_local uint32_t callPopped;
extern void hostMisalignedThunk(void) __asm__("hostMisalignedThunk");

void* hostMisalignedCall(void* target)
{
    callTarget = target;
    return (void*)hostMisalignedThunk;
}

uint32_t hostLastCallPopped(void)
{
    return callPopped;
}

/* For the thunk (cdecl; they keep EBX, ESI, EDI and EBP, as every function must). */
void* hostTakeCallTarget(void) __asm__("hostTakeCallTarget");
void* hostTakeCallTarget(void)
{
    return callTarget;
}

void hostRecordCallPopped(uint32_t popped) __asm__("hostRecordCallPopped");
void hostRecordCallPopped(uint32_t popped)
{
    callPopped = popped;
}

/* Eight argument words are copied: more than any slot takes. */
__asm__(
    "    .text\n"
    "    .globl hostMisalignedThunk\n"
    "hostMisalignedThunk:\n"
    "    pushl %ebp\n"
    "    movl  %esp, %ebp\n"              /* 4(%ebp): return address, 8(%ebp): arguments */
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl %ecx\n"                   /* -16(%ebp): ECX, later the bytes popped */
    "    call  hostTakeCallTarget\n"
    "    movl  %eax, %ebx\n"
    "    movl  -16(%ebp), %ecx\n"
    "    andl  $-16, %esp\n"
    "    subl  $44, %esp\n"               /* 32 bytes of arguments; 4 mod 16 at the call */
    "    movl  8(%ebp), %eax\n   movl %eax, 0(%esp)\n"
    "    movl  12(%ebp), %eax\n  movl %eax, 4(%esp)\n"
    "    movl  16(%ebp), %eax\n  movl %eax, 8(%esp)\n"
    "    movl  20(%ebp), %eax\n  movl %eax, 12(%esp)\n"
    "    movl  24(%ebp), %eax\n  movl %eax, 16(%esp)\n"
    "    movl  28(%ebp), %eax\n  movl %eax, 20(%esp)\n"
    "    movl  32(%ebp), %eax\n  movl %eax, 24(%esp)\n"
    "    movl  36(%ebp), %eax\n  movl %eax, 28(%esp)\n"
    "    movl  %esp, %esi\n"
    "    call  *%ebx\n"                   /* ECX is still the caller's */
    "    movl  %esp, %edi\n"
    "    subl  %esi, %edi\n"
    "    movl  %edi, -16(%ebp)\n"
    "    pushl %eax\n"                   /* the result, kept across the call */
    "    pushl %edx\n"
    "    pushl %edi\n"
    "    call  hostRecordCallPopped\n"
    "    addl  $4, %esp\n"
    "    popl  %edx\n"
    "    popl  %eax\n"
    "    movl  -16(%ebp), %ecx\n"
    "    leal  -12(%ebp), %esp\n"
    "    popl  %edi\n"
    "    popl  %esi\n"
    "    popl  %ebx\n"
    "    popl  %ebp\n"
    "    xchgl %ecx, (%esp)\n"           /* ECX: the return address; in its place the count */
    "    addl  (%esp), %esp\n"
    "    addl  $4, %esp\n"
    "    jmp   *%ecx\n");

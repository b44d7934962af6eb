// The Montgomery products for x86-64 processors with the BMI2 and ADX instructions. MULX multiplies without
// touching the flags, ADCX adds through the carry flag and ADOX through the overflow flag, so two carry chains run
// side by side. A product is a full 2n-word product (a square takes each cross product once, then doubles the sum
// and adds the squares) followed by a word-by-word Montgomery reduction.
//
// For moduli of a multiple of 8 words (every size from 512 bits up that the exponentiation uses) the three parts
// are register-blocked: eight rows at a time, the running sum of eight columns kept in registers (see below).
// Other multiples of 4 words run row by row through memory.
#include "tdrm/pki/montgomery_kernels.h"

#if defined(__x86_64__)

#include <x86intrin.h>

// The register-blocked parts, written as whole functions in assembly so that every general register is theirs.
// Each pass multiplies an 8-word block w by the words y_j of an operand, one word a step:
//
//   - a window of 8 registers holds the running sum of columns j .. j + 7 (counted from the block's place);
//   - step j adds y_j w: MULX forms the 8 products, ADCX adds their low halves into columns j .. j + 7 and ADOX
//     their high halves into columns j + 1 .. j + 8, the high half of the last product entering as column j + 8;
//   - the ADOX chain begins by adding the word already in memory at column j, so that column j leaves the window
//     complete and is stored; the window moves up one column by renaming, the register that held column j
//     taking column j + 8.
//
// The window cannot overflow: after step j it holds the words above column j of (the words of memory up to
// column j) + (y's first j + 1 words) w, a sum below 2^(64 (j + 1)) 2^512. So both chains end without a carry,
// and each step starts them afresh (an XOR clears both flags and frees the step from waiting on the one before).
// Eight steps make one turn of the register names; every pass runs in whole turns.
//
// Registers in a pass: rdx y_j, rax and rbx the halves of a product, r8 .. r15 the window, rsi the block w, rdi
// the end of y (rbp counts j from -(y's length) up to 0) and rcx the column of the sum in memory that lies at
// y's end, so that (rcx, rbp, 8) is column j.
__asm__(R"(
.macro TV_MULADD d, lo, hi
  mulxq \d(%rsi), %rax, %rbx
  adcxq %rax, \lo
  adoxq %rbx, \hi
.endm

# The same with y's word at d (M's word in a reduction's first turn).
.macro TV_MULADD_Y d, lo, hi
  mulxq \d(%rdi,%rbp,8), %rax, %rbx
  adcxq %rax, \lo
  adoxq %rbx, \hi
.endm

# Both chains' carries into the step's top column.
.macro TV_CLOSE top
  movl $0, %eax
  adoxq %rax, \top
  adcxq %rax, \top
.endm

# Step j: the window x0 .. x7 (columns j .. j + 7) += y_j w; column j stored, x0 left holding column j + 8.
.macro TV_STEP d, x0, x1, x2, x3, x4, x5, x6, x7
  movq \d(%rdi,%rbp,8), %rdx
  xorl %eax, %eax
  adoxq \d(%rcx,%rbp,8), \x0
  TV_MULADD 0, \x0, \x1
  movq \x0, \d(%rcx,%rbp,8)
  TV_MULADD 8, \x1, \x2
  TV_MULADD 16, \x2, \x3
  TV_MULADD 24, \x3, \x4
  TV_MULADD 32, \x4, \x5
  TV_MULADD 40, \x5, \x6
  TV_MULADD 48, \x6, \x7
  mulxq 56(%rsi), %rax, \x0
  adcxq %rax, \x7
  TV_CLOSE \x0
.endm

# One turn: the steps for y_j .. y_(j+7).
.macro TV_TURN
  TV_STEP 0, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15
  TV_STEP 8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %r8
  TV_STEP 16, %r10, %r11, %r12, %r13, %r14, %r15, %r8, %r9
  TV_STEP 24, %r11, %r12, %r13, %r14, %r15, %r8, %r9, %r10
  TV_STEP 32, %r12, %r13, %r14, %r15, %r8, %r9, %r10, %r11
  TV_STEP 40, %r13, %r14, %r15, %r8, %r9, %r10, %r11, %r12
  TV_STEP 48, %r14, %r15, %r8, %r9, %r10, %r11, %r12, %r13
  TV_STEP 56, %r15, %r8, %r9, %r10, %r11, %r12, %r13, %r14
.endm

# Turns until rbp reaches 0 (from a negative multiple of 8).
.macro TV_TURNS
1:
  TV_TURN
  addq $8, %rbp
  jnz 1b
.endm

.macro TV_CLEAR_WINDOW
  xorl %r8d, %r8d
  xorl %r9d, %r9d
  xorl %r10d, %r10d
  xorl %r11d, %r11d
  xorl %r12d, %r12d
  xorl %r13d, %r13d
  xorl %r14d, %r14d
  xorl %r15d, %r15d
.endm

# The window into the 8 columns at rcx, which hold nothing yet.
.macro TV_STORE_WINDOW
  movq %r8, 0(%rcx)
  movq %r9, 8(%rcx)
  movq %r10, 16(%rcx)
  movq %r11, 24(%rcx)
  movq %r12, 32(%rcx)
  movq %r13, 40(%rcx)
  movq %r14, 48(%rcx)
  movq %r15, 56(%rcx)
.endm

# Step s = 1 .. 7 of a square's first turn in block k (column j = 8k + s): only the s words of w below a_j multiply
# it. The window's columns s - 1 and up are still 0, so the top column s takes both carries; the register of the
# stored column is cleared for the columns to come.
.macro TV_TRIANGLE_STEP s, d, x0, x1, x2, x3, x4, x5, x6, x7
  movq \d(%rdi,%rbp,8), %rdx
  xorl %eax, %eax
  adoxq \d(%rcx,%rbp,8), \x0
  TV_MULADD 0, \x0, \x1
  .if \s >= 2
  TV_MULADD 8, \x1, \x2
  .endif
  .if \s >= 3
  TV_MULADD 16, \x2, \x3
  .endif
  .if \s >= 4
  TV_MULADD 24, \x3, \x4
  .endif
  .if \s >= 5
  TV_MULADD 32, \x4, \x5
  .endif
  .if \s >= 6
  TV_MULADD 40, \x5, \x6
  .endif
  .if \s >= 7
  TV_MULADD 48, \x6, \x7
  .endif
  movl $0, %eax
  .if \s == 1
  adcxq %rax, \x1
  .elseif \s == 2
  adcxq %rax, \x2
  .elseif \s == 3
  adcxq %rax, \x3
  .elseif \s == 4
  adcxq %rax, \x4
  .elseif \s == 5
  adcxq %rax, \x5
  .elseif \s == 6
  adcxq %rax, \x6
  .else
  adcxq %rax, \x7
  .endif
  movq \x0, \d(%rcx,%rbp,8)
  xorq \x0, \x0
.endm

# Step r of a reduction's first turn in block k (column j = 8k + r): q = (column j) (-M^-1) mod 2^64, kept as
# w[r], and q M[0, 8) added, which clears column j: it leaves as 0 and is not stored. y is M here (its words
# 0 .. 7 at rbp = -n); -M^-1 lies at 64(%rsp).
.macro TV_REDUCE_STEP d, x0, x1, x2, x3, x4, x5, x6, x7
  movq \d(%rcx,%rbp,8), %rbx
  leaq (\x0,%rbx), %rdx
  imulq 64(%rsp), %rdx
  movq %rdx, \d(%rsi)
  xorl %eax, %eax
  adoxq %rbx, \x0
  TV_MULADD_Y 0, \x0, \x1
  TV_MULADD_Y 8, \x1, \x2
  TV_MULADD_Y 16, \x2, \x3
  TV_MULADD_Y 24, \x3, \x4
  TV_MULADD_Y 32, \x4, \x5
  TV_MULADD_Y 40, \x5, \x6
  TV_MULADD_Y 48, \x6, \x7
  mulxq 56(%rdi,%rbp,8), %rax, \x0
  adcxq %rax, \x7
  TV_CLOSE \x0
.endm

.macro TV_PROLOGUE frame
  .cfi_startproc
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  .cfi_offset %rbx, -16
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  .cfi_offset %rbp, -24
  pushq %r12
  .cfi_adjust_cfa_offset 8
  .cfi_offset %r12, -32
  pushq %r13
  .cfi_adjust_cfa_offset 8
  .cfi_offset %r13, -40
  pushq %r14
  .cfi_adjust_cfa_offset 8
  .cfi_offset %r14, -48
  pushq %r15
  .cfi_adjust_cfa_offset 8
  .cfi_offset %r15, -56
  subq $\frame, %rsp
  .cfi_adjust_cfa_offset \frame
.endm

.macro TV_EPILOGUE frame
  addq $\frame, %rsp
  .cfi_adjust_cfa_offset -\frame
  popq %r15
  .cfi_adjust_cfa_offset -8
  popq %r14
  .cfi_adjust_cfa_offset -8
  popq %r13
  .cfi_adjust_cfa_offset -8
  popq %r12
  .cfi_adjust_cfa_offset -8
  popq %rbp
  .cfi_adjust_cfa_offset -8
  popq %rbx
  .cfi_adjust_cfa_offset -8
  ret
  .cfi_endproc
.endm

# t[0, n) = 0 for t in rdi and n (a multiple of 8) in rcx; uses rax, r8 and r9.
.macro TV_CLEAR_LOW_HALF
  xorl %eax, %eax
  leaq (%rdi,%rcx,8), %r8
  movq %rcx, %r9
  negq %r9
1:
  movq %rax, 0(%r8,%r9,8)
  movq %rax, 8(%r8,%r9,8)
  movq %rax, 16(%r8,%r9,8)
  movq %rax, 24(%r8,%r9,8)
  movq %rax, 32(%r8,%r9,8)
  movq %rax, 40(%r8,%r9,8)
  movq %rax, 48(%r8,%r9,8)
  movq %rax, 56(%r8,%r9,8)
  addq $8, %r9
  jnz 1b
.endm

  .pushsection .text

# t[0, 2n) = a b for a and b of n words (n a multiple of 8). Arguments: t rdi, a rsi, b rdx, n rcx.
# Block k (b's words 8k .. 8k + 7) is w and a is y, so the block's columns start at t + 8k.
  .p2align 5
  .globl TvMontgomeryProductAdx8
  .hidden TvMontgomeryProductAdx8
  .type TvMontgomeryProductAdx8, @function
TvMontgomeryProductAdx8:
  TV_PROLOGUE 16
  TV_CLEAR_LOW_HALF
  leaq (%rdx,%rcx,8), %rax
  movq %rax, 0(%rsp)              # the end of b
  movq %rcx, 8(%rsp)              # n
  leaq (%rdi,%rcx,8), %r8
  leaq (%rsi,%rcx,8), %rdi        # y: the end of a
  movq %rdx, %rsi                 # w: block 0 of b
  movq %r8, %rcx                  # column n
.Lproduct_block:
  movq 8(%rsp), %rbp
  negq %rbp
  TV_CLEAR_WINDOW
  TV_TURNS
  TV_STORE_WINDOW                 # columns 8k + n .. 8k + n + 7, which no block reached before
  addq $64, %rsi
  addq $64, %rcx
  cmpq 0(%rsp), %rsi
  jne .Lproduct_block
  TV_EPILOGUE 16
  .size TvMontgomeryProductAdx8, .-TvMontgomeryProductAdx8

# t[0, 2n) = a a for a of n words (n a multiple of 8). Arguments: t rdi, a rsi, n rdx.
# First the cross products a_i a_j (i < j), each once: block k (a's words 8k .. 8k + 7) is w and a's words from
# 8k + 1 on are y, so the block's columns start at t + 8k and its first turn is a triangle. Then the sum is doubled
# and the squares a_i^2 added at columns 2i, 2i + 1, with the doubling's carries on one chain and the squares' on
# the other.
  .p2align 5
  .globl TvMontgomerySquareAdx8
  .hidden TvMontgomerySquareAdx8
  .type TvMontgomerySquareAdx8, @function
TvMontgomerySquareAdx8:
  TV_PROLOGUE 32
  movq %rdx, %rcx
  TV_CLEAR_LOW_HALF
  leaq (%rsi,%rcx,8), %rax
  movq %rax, 0(%rsp)              # the end of a
  movq %rcx, %rax
  negq %rax
  movq %rax, 8(%rsp)              # rbp at block k's column 8k: 8k - n
  movq %rdi, 16(%rsp)             # t
  movq %rcx, 24(%rsp)             # n
  leaq (%rdi,%rcx,8), %r8
  leaq (%rsi,%rcx,8), %rdi        # y: the end of a
  movq %r8, %rcx                  # column n
.Lsquare_block:
  movq 8(%rsp), %rbp
  TV_CLEAR_WINDOW
  TV_TRIANGLE_STEP 1, 8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %r8
  TV_TRIANGLE_STEP 2, 16, %r10, %r11, %r12, %r13, %r14, %r15, %r8, %r9
  TV_TRIANGLE_STEP 3, 24, %r11, %r12, %r13, %r14, %r15, %r8, %r9, %r10
  TV_TRIANGLE_STEP 4, 32, %r12, %r13, %r14, %r15, %r8, %r9, %r10, %r11
  TV_TRIANGLE_STEP 5, 40, %r13, %r14, %r15, %r8, %r9, %r10, %r11, %r12
  TV_TRIANGLE_STEP 6, 48, %r14, %r15, %r8, %r9, %r10, %r11, %r12, %r13
  TV_TRIANGLE_STEP 7, 56, %r15, %r8, %r9, %r10, %r11, %r12, %r13, %r14
  addq $8, %rbp
  jz .Lsquare_store               # the last block has no full turn
  TV_TURNS
.Lsquare_store:
  TV_STORE_WINDOW                 # columns 8k + n .. 8k + n + 7, which no block reached before
  addq $8, 8(%rsp)
  addq $64, %rsi
  addq $64, %rcx
  cmpq 0(%rsp), %rsi
  jne .Lsquare_block

  movq 16(%rsp), %rdi
  movq 24(%rsp), %rcx
  movq %rcx, %rax
  shlq $4, %rax
  addq %rax, %rdi                 # the end of t
  movq 0(%rsp), %rsi              # the end of a
  addq %rcx, %rcx
  negq %rcx                       # 2 (i - n): a_i at (rsi, rcx, 4), column 2i at (rdi, rcx, 8)
  xorl %eax, %eax
.Lsquare_diagonal:
  .irp u, 0, 1, 2, 3
  movq 8*\u(%rsi,%rcx,4), %rdx
  mulxq %rdx, %rax, %rbx
  movq 16*\u(%rdi,%rcx,8), %r8
  movq 16*\u+8(%rdi,%rcx,8), %r9
  adcxq %r8, %r8
  adoxq %rax, %r8
  adcxq %r9, %r9
  adoxq %rbx, %r9
  movq %r8, 16*\u(%rdi,%rcx,8)
  movq %r9, 16*\u+8(%rdi,%rcx,8)
  .endr
  leaq 8(%rcx), %rcx              # LEA and JRCXZ leave both chains' flags alone
  jrcxz .Lsquare_done
  jmp .Lsquare_diagonal
.Lsquare_done:
  TV_EPILOGUE 32
  .size TvMontgomerySquareAdx8, .-TvMontgomerySquareAdx8

# r = t / 2^(64 n) mod M for t (2n words, destroyed) below M 2^(64 n). Arguments: r rdi, t rsi, M rdx,
# -M^-1 mod 2^64 rcx, n r8 (a multiple of 8).
# First t + Q M, with Q = -t M^-1 mod 2^(64 n) found 8 words at a time. Block k: its first turn finds q_8k ..
# q_8k+7 (w, kept on the stack), the other turns add w M[8, n) with M as y, and the window is added into columns
# 8k + n .. 8k + n + 7, whose carry waits on the stack for the next block. The low n words become 0, and
# t[n, 2n) + carry 2^(64 n), below 2M, is congruent to the result: it is copied to r when below M, else M is
# subtracted from it into r (mostly the comparison of the top words decides).
  .p2align 5
  .globl TvMontgomeryReduceAdx8
  .hidden TvMontgomeryReduceAdx8
  .type TvMontgomeryReduceAdx8, @function
TvMontgomeryReduceAdx8:
  TV_PROLOGUE 112
  movq %rcx, 64(%rsp)             # -M^-1 mod 2^64 (0 .. 63: w)
  movq $0, 72(%rsp)               # the carry into the next block's columns
  movq %r8, 88(%rsp)              # n
  movq %rdi, 96(%rsp)             # r
  movq %rdx, 104(%rsp)            # M
  leaq (%rsi,%r8,8), %rcx         # column n
  leaq (%rcx,%r8,8), %rax
  movq %rax, 80(%rsp)             # the end of t
  leaq (%rdx,%r8,8), %rdi         # y: the end of M
  movq %rsp, %rsi                 # w
.Lreduce_block:
  movq 88(%rsp), %rbp
  negq %rbp
  TV_CLEAR_WINDOW
  TV_REDUCE_STEP 0, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15
  TV_REDUCE_STEP 8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %r8
  TV_REDUCE_STEP 16, %r10, %r11, %r12, %r13, %r14, %r15, %r8, %r9
  TV_REDUCE_STEP 24, %r11, %r12, %r13, %r14, %r15, %r8, %r9, %r10
  TV_REDUCE_STEP 32, %r12, %r13, %r14, %r15, %r8, %r9, %r10, %r11
  TV_REDUCE_STEP 40, %r13, %r14, %r15, %r8, %r9, %r10, %r11, %r12
  TV_REDUCE_STEP 48, %r14, %r15, %r8, %r9, %r10, %r11, %r12, %r13
  TV_REDUCE_STEP 56, %r15, %r8, %r9, %r10, %r11, %r12, %r13, %r14
  addq $8, %rbp
  jz .Lreduce_add                 # a modulus of 8 words has no other turn
  TV_TURNS
.Lreduce_add:
  movq 72(%rsp), %rax
  negq %rax                       # CF: the carry of the block before
  adcq %r8, 0(%rcx)
  adcq %r9, 8(%rcx)
  adcq %r10, 16(%rcx)
  adcq %r11, 24(%rcx)
  adcq %r12, 32(%rcx)
  adcq %r13, 40(%rcx)
  adcq %r14, 48(%rcx)
  adcq %r15, 56(%rcx)
  sbbq %rax, %rax
  negq %rax
  movq %rax, 72(%rsp)
  addq $64, %rcx
  cmpq 80(%rsp), %rcx
  jne .Lreduce_block

  movq 80(%rsp), %rdi             # the end of t
  movq 104(%rsp), %rsi
  movq 88(%rsp), %rcx
  leaq (%rsi,%rcx,8), %rsi        # the end of M
  movq 96(%rsp), %rdx
  leaq (%rdx,%rcx,8), %rdx        # the end of r
  negq %rcx                       # (rdi, rcx, 8) walks t[n, 2n) as rcx counts up to 0
  cmpq $0, 72(%rsp)
  jne .Lreduce_subtract
  movq $-1, %r9
.Lreduce_compare:                 # from the top word down, to the first that differs
  movq (%rdi,%r9,8), %rax
  cmpq (%rsi,%r9,8), %rax
  ja .Lreduce_subtract
  jb .Lreduce_copy
  decq %r9
  cmpq %rcx, %r9
  jge .Lreduce_compare
  jmp .Lreduce_subtract           # equal to M: the result is 0
.Lreduce_copy:
  .irp d, 0, 16, 32, 48
  movdqu \d(%rdi,%rcx,8), %xmm0
  movdqu %xmm0, \d(%rdx,%rcx,8)
  .endr
  addq $8, %rcx
  jnz .Lreduce_copy
  jmp .Lreduce_done
.Lreduce_subtract:
  clc
1:
  .irp d, 0, 8, 16, 24, 32, 40, 48, 56
  movq \d(%rdi,%rcx,8), %rax
  sbbq \d(%rsi,%rcx,8), %rax
  movq %rax, \d(%rdx,%rcx,8)
  .endr
  leaq 8(%rcx), %rcx              # LEA and JRCXZ leave the borrow alone
  jrcxz .Lreduce_done
  jmp 1b
.Lreduce_done:
  TV_EPILOGUE 112
  .size TvMontgomeryReduceAdx8, .-TvMontgomeryReduceAdx8

  .popsection
)");

extern "C" {
void TvMontgomeryProductAdx8(TV_Limb* t, const TV_Limb* a, const TV_Limb* b, int64_t n);
void TvMontgomerySquareAdx8(TV_Limb* t, const TV_Limb* a, int64_t n);
void TvMontgomeryReduceAdx8(TV_Limb* r, TV_Limb* t, const TV_Limb* m, TV_Limb minv, int64_t n);
}

namespace {

typedef unsigned __int128 TV_Wide;
typedef unsigned long long TV_ULL;

// t[0, K) += a[0, K) w for any K >= 1, fully unrolled; returns the carry word.
template <int K>
inline TV_Limb MulAddRowOfLength(TV_Limb* t, const TV_Limb* a, TV_Limb w) {
  TV_Limb h, lo, hi;
  __asm__(
      "xorl %k[h], %k[h]\n\t"
      ".set tvmj, 0\n\t"
      ".rept %c[pairs]\n\t"
      "mulx tvmj*8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox tvmj*8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8(%[t])\n\t"
      "mulx tvmj*8+8(%[a]), %[lo], %[h]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox tvmj*8+8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8+8(%[t])\n\t"
      ".set tvmj, tvmj+2\n\t"
      ".endr\n\t"
      ".if %c[odd]\n\t"
      "mulx tvmj*8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox tvmj*8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8(%[t])\n\t"
      "movq %[hi], %[h]\n\t"
      ".endif\n\t"
      "movl $0, %k[lo]\n\t"
      "adcx %[lo], %[h]\n\t"
      "adox %[lo], %[h]\n\t"
      : [h] "=&r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [t] "r"(t), "d"(w), [pairs] "i"(K / 2), [odd] "i"(K % 2)
      : "cc", "memory");
  return h;
}

// The cross products of a square from row I on, each row unrolled for its length: row i adds a_i a[i+1, N) at
// word 2i + 1, and its carry lands on word i + N, which no earlier row reached.
template <int N, int I>
inline void CrossRows(TV_Limb* T, const TV_Limb* a) {
  if constexpr (I + 1 < N) {
    T[I + N] = MulAddRowOfLength<N - 1 - I>(T + 2 * I + 1, a + I + 1, a[I]);
    CrossRows<N, I + 1>(T, a);
  }
}

// t[0, K) += a[0, K) w + h for K below 4; returns the carry word.
template <int K>
inline TV_Limb MulAddSteps(TV_Limb* t, const TV_Limb* a, TV_Limb w, TV_Limb h) {
  TV_Limb lo, hi;
  __asm__(
      "testq %[h], %[h]\n\t"  // clears both carry flags
      ".set tvmj, 0\n\t"
      ".rept %c[steps]\n\t"
      "mulx tvmj*8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox tvmj*8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8(%[t])\n\t"
      "movq %[hi], %[h]\n\t"
      ".set tvmj, tvmj+1\n\t"
      ".endr\n\t"
      "movl $0, %k[lo]\n\t"
      "adcx %[lo], %[h]\n\t"
      "adox %[lo], %[h]\n\t"
      : [h] "+&r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [t] "r"(t), "d"(w), [steps] "i"(K)
      : "cc", "memory");
  return h;
}

// t[0, 4q) += a[0, 4q) w + h for q >= 1, four words a turn; returns the carry word. The loop steps its index with
// LEA and leaves with JRCXZ, neither of which touches the flags that carry the two chains.
inline TV_Limb MulAddQuads(TV_Limb* t, const TV_Limb* a, int64_t q, TV_Limb w, TV_Limb h) {
  TV_Limb lo, hi;
  int64_t index = -4 * q;
  const TV_Limb* aEnd = a + 4 * q;
  TV_Limb* tEnd = t + 4 * q;
  __asm__(
      "testq %[h], %[h]\n\t"
      "1:\n\t"
      "mulx (%[ae],%[i],8), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox (%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], (%[te],%[i],8)\n\t"
      "mulx 8(%[ae],%[i],8), %[lo], %[h]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox 8(%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], 8(%[te],%[i],8)\n\t"
      "mulx 16(%[ae],%[i],8), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox 16(%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], 16(%[te],%[i],8)\n\t"
      "mulx 24(%[ae],%[i],8), %[lo], %[h]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox 24(%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], 24(%[te],%[i],8)\n\t"
      "leaq 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "movl $0, %k[lo]\n\t"
      "adcx %[lo], %[h]\n\t"
      "adox %[lo], %[h]\n\t"
      : [h] "+&r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi), [i] "+c"(index)
      : [ae] "r"(aEnd), [te] "r"(tEnd), "d"(w)
      : "cc", "memory");
  return h;
}

// t[0, len) += a[0, len) w for any len >= 1; returns the carry word.
inline TV_Limb MulAddAny(TV_Limb* t, const TV_Limb* a, int len, TV_Limb w) {
  TV_Limb h = 0;
  const int head = len & 3;
  switch (head) {
    case 1: h = MulAddSteps<1>(t, a, w, 0); break;
    case 2: h = MulAddSteps<2>(t, a, w, 0); break;
    case 3: h = MulAddSteps<3>(t, a, w, 0); break;
    default: break;
  }
  if (len >= 4) h = MulAddQuads(t + head, a + head, len >> 2, w, h);
  return h;
}

// A row of n words: unrolled for the fixed sizes, a loop otherwise (n a multiple of 4).
template <int kN>
inline TV_Limb Row(TV_Limb* t, const TV_Limb* a, int n, TV_Limb w) {
  if constexpr (kN > 0) {
    (void)n;
    return MulAddRowOfLength<kN>(t, a, w);
  } else {
    return MulAddQuads(t, a, n >> 2, w, 0);
  }
}

// r = t - m when the (n + 1)-word t is at least m, else t; t is below 2m.
inline void SubtractIfAtLeast(TV_Limb* r, const TV_Limb* t, TV_Limb top, const TV_Limb* m, int n) {
  unsigned char borrow = 0;
  for (int i = 0; i < n; ++i) borrow = _subborrow_u64(borrow, t[i], m[i], reinterpret_cast<TV_ULL*>(&r[i]));
  if (!top && borrow) CopyWords(r, t, n);
}

// r = T / R mod m for the 2n-word T (destroyed). Row i clears word i; its carry belongs to word i + n, which no
// later row's factor depends on, so the carries wait in the cleared words and are added in one pass.
template <int kN>
inline void Reduce(TV_Limb* r, TV_Limb* T, const TV_Limb* m, TV_Limb minv, int n) {
  const int N = kN ? kN : n;
  for (int i = 0; i < N; ++i) T[i] = Row<kN>(T + i, m, N, T[i] * minv);
  unsigned char carry = 0;
  for (int i = 0; i < N; ++i) carry = _addcarry_u64(carry, T[N + i], T[i], reinterpret_cast<TV_ULL*>(&T[N + i]));
  SubtractIfAtLeast(r, T + N, carry, m, N);
}

template <int kN>
void Multiply(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv, int n,
              TV_Limb* scratch) {
  const int N = kN ? kN : n;
  TV_Limb* T = scratch;
  SetWords(T, 0, N);
  for (int i = 0; i < N; ++i) T[N + i] = Row<kN>(T + i, a, N, b[i]);
  Reduce<kN>(r, T, m, minv, N);
}

template <int kN>
void Square(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n, TV_Limb* scratch) {
  const int N = kN ? kN : n;
  TV_Limb* T = scratch;
  // The cross products a_i a_j (i < j), each once: row i adds a_i a[i+1, N) at word 2i + 1; its carry lands on
  // word i + N, which no earlier row reached. At a fixed size every row is unrolled for its length.
  SetWords(T, 0, 2 * N);
  if constexpr (kN > 0)
    CrossRows<kN, 0>(T, a);
  else
    for (int i = 0; i + 1 < N; ++i) T[i + N] = MulAddAny(T + 2 * i + 1, a + i + 1, N - 1 - i, a[i]);
  // Twice their sum plus the squares a_i^2 on the diagonal.
  unsigned char carry = 0;
  TV_Limb previous = 0;
  for (int j = 0; j < N; ++j) {
    const TV_Wide square = static_cast<TV_Wide>(a[j]) * a[j];
    const TV_Limb low = (T[2 * j] << 1) | (previous >> 63);
    const TV_Limb high = (T[2 * j + 1] << 1) | (T[2 * j] >> 63);
    previous = T[2 * j + 1];
    carry = _addcarry_u64(carry, low, static_cast<TV_Limb>(square), reinterpret_cast<TV_ULL*>(&T[2 * j]));
    carry = _addcarry_u64(carry, high, static_cast<TV_Limb>(square >> 64), reinterpret_cast<TV_ULL*>(&T[2 * j + 1]));
  }
  Reduce<kN>(r, T, m, minv, N);
}

}  // namespace

void MontgomeryMultiplyAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv, int n,
                           TV_Limb* scratch) {
  if (n % 8 == 0) {
    TvMontgomeryProductAdx8(scratch, a, b, n);
    return TvMontgomeryReduceAdx8(r, scratch, m, minv, n);
  }
  if (n == 4) return Multiply<4>(r, a, b, m, minv, n, scratch);
  return Multiply<0>(r, a, b, m, minv, n, scratch);
}

void MontgomerySquareAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n, TV_Limb* scratch) {
  if (n % 8 == 0) {
    TvMontgomerySquareAdx8(scratch, a, n);
    return TvMontgomeryReduceAdx8(r, scratch, m, minv, n);
  }
  if (n == 4) return Square<4>(r, a, m, minv, n, scratch);
  return Square<0>(r, a, m, minv, n, scratch);
}

#else  // not x86-64: the plain products serve every size.

void MontgomeryMultiplyAdx(TV_Limb*, const TV_Limb*, const TV_Limb*, const TV_Limb*, TV_Limb, int, TV_Limb*) {}

void MontgomerySquareAdx(TV_Limb*, const TV_Limb*, const TV_Limb*, TV_Limb, int, TV_Limb*) {}

#endif

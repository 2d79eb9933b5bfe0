// The processor's peak arithmetic, measured: what the matrix multiplies' rates are set beside on
// the CPU stand-in.
#pragma once

// Float operations per second that `threads` threads reach at once with multiply-adds of
// independent vectors held in registers, in the widest vectors of the best target of the
// processor (x86-64-v4: 16 floats, x86-64-v3: 8 with FMA, else 4, a multiply and an add): cores x
// frequency x vector width x multiply-add units, as the processor runs them now. Takes about a
// fifth of a second.
double processorPeakFlops(int threads);

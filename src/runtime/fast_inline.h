/* The fast paths stand in for calls in text that can be long: inline them
 * whatever the function's size. */
#ifndef RUNTIME_FAST_INLINE_H
#define RUNTIME_FAST_INLINE_H

#if defined(__GNUC__)
#define RUNTIME_FAST_INLINE static inline __attribute__((always_inline))
#else
#define RUNTIME_FAST_INLINE static inline
#endif

#endif

/* The shared library is made of the whole internal static library; a target
 * needs at least one source of its own, and this is it. */
typedef int nax_library_anchor_unused;

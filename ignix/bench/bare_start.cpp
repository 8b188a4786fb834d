// A program that ends at once. Linked statically, its start is the least any process started
// here costs: the kernel's exec, the C library's own start and the exit. On a virtual machine
// that traps the processor-identification instruction, the C library's probing of the processor
// and its caches alone takes most of it (some 0.6 ms on the machine it was measured on). The
// start benchmark runs it beside the launchers: one such start is what a launcher, a program of
// its own, adds at the least.
int main() { return 0; }

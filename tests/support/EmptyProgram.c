/* The smallest 32-bit program: cmake/valgrind-run runs it under valgrind to find out whether
   valgrind can run this machine's 32-bit programs at all. */
int main(void) { return 0; }

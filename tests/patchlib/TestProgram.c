/* A patch program for the program-check tests: it only ends with its own exit code. Built with
   TEST_GROWN it carries more code before the runtime's, as a rebuilt release of it would. */
#ifdef TEST_GROWN
static volatile int seed;
static int Grown(int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += (i * 7919) % 101;
    return sum;
}
int main(void) { return TEST_EXIT_CODE + Grown(seed); }
#else
int main(void) { return TEST_EXIT_CODE; }
#endif

/* A patch program for the program-check tests: it only ends with its own exit code. */
int main(void) { return TEST_EXIT_CODE; }

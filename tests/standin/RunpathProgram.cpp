// A program that only ends well: the tests write the RUNPATH it is built
// with, to lay out the folders its loader searches.
int main() { return 0; }

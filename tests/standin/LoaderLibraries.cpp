// A program and its libraries, built once in each part's role: the tests
// write the placeholders of their RUNPATHs and of the path one library is
// needed by, to lay out what the loader finds. The program ends well only
// where every library was loaded.
#if defined(PELTRIX_LOADER_NEEDED)
extern "C" int peltrix_needed() { return 1; }
#elif defined(PELTRIX_LOADER_LEAF)
extern "C" int peltrix_leaf() { return 2; }
#elif defined(PELTRIX_LOADER_MIDDLE)
extern "C" int peltrix_needed();
extern "C" int peltrix_leaf();
extern "C" int peltrix_middle() { return peltrix_needed() + peltrix_leaf(); }
#else
extern "C" int peltrix_middle();
int main() { return peltrix_middle() == 3 ? 0 : 1; }
#endif

// A library named as a picture library is (its soname given at the link) that holds none of its
// functions, built once for each name into a folder of its own, for the loader's path of a program
// under test.
extern "C" int pelmora_not_the_library() { return 0; }

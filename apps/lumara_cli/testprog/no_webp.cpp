// A library named as the WebP decoder is (libwebp.so.7) that holds none of its functions, put on the
// loader's path of a program for the tests of a damaged libwebp.
extern "C" int pelmora_not_the_webp_decoder() { return 0; }

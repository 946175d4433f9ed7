/* JUCE includes jpeglib.h inside a namespace of its own and names the
   library's boolean type through it. On Windows, jconfig.h leaves boolean to
   rpcndr.h (at global scope) once that has been read, so declare it here, in
   whatever namespace the include sits in, with the same type. */
typedef unsigned char boolean;
#include_next <jpeglib.h>

// A module file that needs a library which is not there when it is loaded.
int zanto_absent_library_value();

extern "C" int zanto_uses_absent_library() { return zanto_absent_library_value(); }

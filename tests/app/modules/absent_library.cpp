// A library that the test leaves out of the program's folder.
int zanto_absent_library_value() { return 7; }

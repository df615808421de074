// A shared library whose one entry the framework's tests find by name.
extern "C" int VarnTripleAndOne(int value) { return value * 3 + 1; }

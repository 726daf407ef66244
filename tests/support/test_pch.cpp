// The precompiled header of the tests (test_pch.h) is built as part of this
// otherwise empty library, which every test target reuses it from.

// What nearly every test source includes, precompiled once per tree: the
// GoogleTest header alone costs each test source about two seconds of
// parsing, and the standard headers below are included by most of them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

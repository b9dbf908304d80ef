// Where the generated test streams are: the directory in VANTOR_TEST_DATA (set
// by CTest). Under Wine a Unix path is reached through drive Z:.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace test {

inline std::string TestDataDir() {
    const char* dir = std::getenv("VANTOR_TEST_DATA");
    std::string path = dir ? dir : "testdata";
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
        for (char& c : path)
            if (c == '/')
                c = '\\';
    }
#endif
    return path;
}

inline std::string TestDataPath(const std::string& name) {
#if defined(_WIN32)
    return TestDataDir() + "\\" + name;
#else
    return TestDataDir() + "/" + name;
#endif
}

// The whole file, or an empty vector when it cannot be read.
inline std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace test

#pragma once
// A class for the public-member count to read: two public data members (one
// of a public base), two public functions, and lookalikes that must not count
// (private members, a private base's, fields in comments and strings).

// int commentedField;
struct CountedBase {
    int baseField = 0;
};
struct UncountedBase {
    int privateBaseField = 0;
};

class Probe : public CountedBase, private UncountedBase {
    int beforeAnySpecifier = 0;  // a class's members start private

public:
    const char* text = "int fieldInAString;";
    void function();
    static void helper();
    /* public: int fieldInABlockComment; */

private:
    int hidden = 0;
};

// Holds the precompiled GoogleTest header the test programs share.

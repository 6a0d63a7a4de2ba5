# Link and install choices of the release build.

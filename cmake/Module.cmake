# The loadable module libORE08100.so: the package entry over the three units.

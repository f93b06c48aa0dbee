// Folivo: an e-book reader. The shell comes next.
int main() { return 0; }

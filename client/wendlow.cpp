// The chat client program (being written).
int main() { return 0; }

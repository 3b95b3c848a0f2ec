// The Japanese list menu pointer, hook routines and item table lie elsewhere.
#include "test_shop_buy.cpp"

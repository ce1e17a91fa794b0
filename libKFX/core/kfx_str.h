// String helpers. Every new string comes from mem_alloc and is freed with mem_free.
#pragma once
#include <cstddef>

char *str_dup(const char *s);
char *str_ndup(const char *s, size_t n);
int str_cmp(const char *a, const char *b);
size_t str_len(const char *s);
char *str_join(const char *first, ...);   // arguments end with a null pointer
char *str_dup7(const char *s, size_t n);
void str_strip_chars(char *s, const char *set);
void str_trim_left(char *s);
void str_trim_right(char *s);
void str_trim(char *s);
void str_title_case(char *s);
void str_truncate(char *s, size_t n);
char *str_replace_all(const char *s, const char *pattern, const char *text);
char *str_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

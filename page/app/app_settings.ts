// Settings of the program, taken from the page's package manifest when the page is built.
declare const __HOME_PAGE_URL__: string;

/** The product's home page, opened from the manager's about block. */
export const homePageUrl: string = __HOME_PAGE_URL__;

import { createRouter, createWebHashHistory, type RouteRecordRaw, type Router } from 'vue-router'
import HomePage from '../pages/home/HomePage.vue'
import ClassDetailPage from '../pages/class/ClassDetailPage.vue'
import RecordsPage from '../pages/records/RecordsPage.vue'
import SettingsPage from '../pages/settings/SettingsPage.vue'

/** The four routes, in order: no catch-all, redirects, aliases, guards or nesting. */
export const routes: readonly RouteRecordRaw[] = [
  { path: '/', name: 'home', component: HomePage },
  { path: '/class/:id', name: 'class-detail', component: ClassDetailPage },
  { path: '/records', name: 'records', component: RecordsPage },
  { path: '/settings', name: 'settings', component: SettingsPage },
]

export function createAppRouter(): Router {
  return createRouter({ history: createWebHashHistory(), routes: [...routes] })
}
